// Opens the panel in the user's browser without putting its token on any
// command line, which every user of the machine can read (ps, /proc): as
// notebook servers do, the browser is given a small page in a folder only
// the user can read, and that page leads on to the tokened address. The
// opener (xdg-open on Linux, the shell's default on Windows) is started and
// left to itself: the panel never waits for it, nor for the browser.
#ifndef VORLAN_PANEL_BROWSER_HPP
#define VORLAN_PANEL_BROWSER_HPP

#include <filesystem>
#include <optional>
#include <string>

namespace vorlan::cli {

// The page that leads to the address, for as long as the panel runs:
// mode 0600 in $XDG_RUNTIME_DIR when that is the user's own private
// folder, else in a private folder made for it in the temporary folder
// (on Windows the user's own temporary folder). Removed on destruction.
class OpeningPage {
  public:
    // Writes the page for address (the panel's on port); none when it
    // cannot be written.
    static std::optional<OpeningPage> write(const std::string& address, unsigned port);
    OpeningPage(OpeningPage&& other) noexcept;
    OpeningPage& operator=(OpeningPage&&) = delete;
    OpeningPage(const OpeningPage&) = delete;
    OpeningPage& operator=(const OpeningPage&) = delete;
    ~OpeningPage();

    [[nodiscard]] const std::filesystem::path& path() const { return file_; }
    // The page as a file: address, with nothing secret in it.
    [[nodiscard]] std::string address() const;

  private:
    OpeningPage(std::filesystem::path file, std::filesystem::path madeFolder);

    std::filesystem::path file_;
    std::filesystem::path madeFolder_;  // removed too, when made for the page
};

// The opening page's text: a redirect to address, and a link for a
// browser that does not follow it.
std::string openingPageText(const std::string& address);

// Starts the opener on target (a file: address, or a file) and returns at
// once; false when no opener could be started.
bool openBrowser(const std::string& target);

}  // namespace vorlan::cli

#endif
