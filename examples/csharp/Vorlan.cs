// The nine functions of vorlan.dll for C# (.NET Framework, .NET, Mono), as
// vorlan.h declares them. Add this file to a project and call Vorlan.Native.
//
// Bitness: vorlan.dll exists as a 32-bit and a 64-bit DLL, and a process
// loads only its own kind. An "AnyCPU" project runs 64-bit on 64-bit
// Windows, unless "Prefer 32-bit" is ticked (the default of many .NET
// Framework application templates): then it runs 32-bit and needs the x86
// zip's vorlan.dll. The other one fails with a BadImageFormatException
// (Windows error 193). Set the platform target to x86 or x64 to know which
// one a program needs; Vorlan.Native.Bitness says which one runs.
//
// Calls: every function is cdecl (CallingConvention.Cdecl; the default
// StdCall would break the stack in a 32-bit process). No two calls may
// overlap: the library keeps one table of cards for the whole process and
// no lock. Make them from one thread of the program's own, not the UI
// thread: GetZunData waits for its data, up to 1000 ms per position when a
// card sends nothing.
//
// Buffers: the caller allocates every array with the size named at its
// function; the library writes into it during the call and keeps no
// pointer to it. Arrays of int and byte are passed pinned, without a copy.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Vorlan
{
    public static class Native
    {
        // The DLL's name for DllImport. Mono on Linux finds the simulated
        // library under it through a dllmap in the program's .config file.
        public const string Library = "vorlan.dll";

        public const int CardListSize = 3200;
        public const int DataValuesMax = 81920 + 47;
        public const int InfoSize = 5;
        public const int TailWordsSize = 2;
        public const int TailBytesSize = 2;
        public const int SensorNameSize = 10;
        public const int SensorValuesSize = 4;
        public const int ParamDataSize = 14;
        public const int RawValuesSize = 64;
        public const int RawDataSize = 16;

        public const int NoCardInSlot = -1;
        public const int OpenFailed = -257;
        public const int NoCard = -258;
        public const int ReadFailures = 255;
        // Fill the values array with it before GetZunData to tell the
        // positions the call wrote from those it used up without writing.
        public const int ValueUnwritten = int.MinValue;

        // "32-bit" or "64-bit": the vorlan.dll this process needs.
        public static string Bitness
        {
            get { return IntPtr.Size == 8 ? "64-bit" : "32-bit"; }
        }

        // The number of data positions GetZunData uses up for a count.
        public static uint FillLimit(uint count)
        {
            uint bits = count & 0x1FFFE0u;
            return bits == 0u ? 4u : Math.Min(bits, 81920u);
        }

        // The elements the values array of GetZunData needs for a count.
        public static int DataValuesSize(uint count)
        {
            return (int)Math.Max(FillLimit(count), 32u) + 47;
        }

        // Finds the cards: 0 to 16, or -1 when the HID layer cannot be
        // initialised.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int FindDevice();

        // list: CardListSize bytes, "manufacturer,product\r" per card, no
        // terminating zero. Returns the number of cards.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int FindZunDevice([Out] byte[] list);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int OpenZunDevice(ushort slot);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int CloseZunDevice(ushort slot);

        // values: DataValuesSize(count) elements (DataValuesMax always
        // does), filled with ValueUnwritten beforehand; info: InfoSize;
        // tailWords: TailWordsSize; tailBytes: TailBytesSize.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetZunData(ushort slot, [In, Out] int[] values, uint count,
                                            [Out] int[] info, [Out] int[] tailWords,
                                            [Out] int[] tailBytes);

        // name: SensorNameSize bytes (no terminating zero); values:
        // SensorValuesSize. The sensor of slot 0.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ZunSencer([Out] byte[] name, [Out] int[] values);

        // paramData: exactly ParamDataSize bytes.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int SetZunParam(ushort slot, byte code, [In] byte[] paramData);

        // values: RawValuesSize elements, byte k of the report in element k.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetZunOnce(ushort slot, [Out] int[] values);

        // rawData: exactly RawDataSize bytes.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int SetZunOnce(ushort slot, [In] byte[] rawData);

        // The card list as "manufacturer,product" texts in slot order. The
        // DLL writes the names in ISO 8859-1 (Latin-1), as vorlan.h says.
        public static string[] CardNames(byte[] list, int count)
        {
            int length = Array.IndexOf(list, (byte)0);
            string text = Encoding.GetEncoding("iso-8859-1")
                              .GetString(list, 0, length < 0 ? list.Length : length);
            string[] entries = text.Split('\r');
            string[] names = new string[Math.Max(0, Math.Min(count, entries.Length - 1))];
            Array.Copy(entries, names, names.Length);
            return names;
        }
    }
}
