/*
 * Sends console control events to a program, as a user's Ctrl-C does:
 *
 *   console_ctrl COUNT DELAY-MS STDOUT PROGRAM [ARGUMENT...]
 *
 * Starts PROGRAM in this console, waits DELAY-MS, then generates COUNT
 * Ctrl-C events 1500 ms apart (GenerateConsoleCtrlEvent reaches every
 * process of the console, as the keyboard does; this one lets them pass).
 * STDOUT "stuck" gives the program a pipe that nobody reads as its
 * standard output, so that its writes block; "inherit" keeps this one's.
 * Prints "exit N" with the program's exit code, or ends with 4 when it is
 * still running 20 s after the last event.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static BOOL WINAPI keep_running(DWORD event) {
    (void)event;
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: console_ctrl COUNT DELAY-MS stuck|inherit PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    const DWORD delay = (DWORD)atoi(argv[2]);
    const int stuck = strcmp(argv[3], "stuck") == 0;

    char command[4096] = "";
    for (int i = 4; i < argc; ++i) {
        if (strlen(command) + strlen(argv[i]) + 4 >= sizeof command) {
            fprintf(stderr, "console_ctrl: command line too long\n");
            return 2;
        }
        strcat(command, i > 4 ? " \"" : "\"");
        strcat(command, argv[i]);
        strcat(command, "\"");
    }

    /* Started with its output redirected, a program may have no console:
       the events need one that both share. */
    if (GetConsoleWindow() == NULL) {
        FreeConsole();
        AllocConsole();
    }
    SetConsoleCtrlHandler(keep_running, TRUE);

    STARTUPINFOA start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    HANDLE unread = NULL;
    HANDLE written = NULL;
    BOOL inherit = FALSE;
    if (stuck) {
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
        if (!CreatePipe(&unread, &written, &inheritable, 4096)) {
            fprintf(stderr, "console_ctrl: CreatePipe failed (%lu)\n", GetLastError());
            return 3;
        }
        SetHandleInformation(unread, HANDLE_FLAG_INHERIT, 0);
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        start.hStdOutput = written;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        inherit = TRUE;
    }
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, command, NULL, NULL, inherit, 0, NULL, NULL, &start, &process)) {
        fprintf(stderr, "console_ctrl: cannot start %s (%lu)\n", argv[4], GetLastError());
        return 3;
    }
    Sleep(delay);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            Sleep(1500);
        }
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            fprintf(stderr, "console_ctrl: GenerateConsoleCtrlEvent failed (%lu)\n",
                    GetLastError());
        }
    }
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        fprintf(stderr, "console_ctrl: %s still runs 20 s after the last Ctrl-C\n", argv[4]);
        TerminateProcess(process.hProcess, 99);
        return 4;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    printf("exit %lu\n", code);
    fflush(stdout);
    return 0;
}
