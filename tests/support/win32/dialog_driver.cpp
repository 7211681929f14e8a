/*
 * Each driver runs one worker thread, which polls for the dialog, copies its file types, raises
 * seen_ and only then posts the answer. The atomics done_ and seen_ connect it to the owning
 * thread. types_ and selected_ have no lock, so read them only after dialog_seen() has returned
 * true.
 */
#include "support/win32/dialog_driver.hpp"

#include <windows.h>

#include <chrono>

#include "platform/wide_text.hpp"
#include "platform/win32/command_line.hpp"

namespace support {
namespace {

// Control ids of the common file dialog.
constexpr int file_type_list = 0x470;  // cmb1
constexpr int file_name_box = 0x47c;   // cmb13

std::string list_text(HWND list, WPARAM index) {
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) return {};
    // One extra element takes the terminating null that CB_GETLBTEXT writes; the resize below
    // drops it again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return platform::from_wide_lossy({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

}  // namespace

// thread_ is declared last, so the flags and results that run() touches are initialised before the
// thread starts.
DialogDriver::DialogDriver(std::string title, std::optional<std::filesystem::path> answer)
    : thread_([this, title = std::move(title), answer = std::move(answer)] { run(title, answer); }) {}

DialogDriver::~DialogDriver() {
    // Without this, join() could block for up to the 60 seconds that run() waits for a dialog.
    finish();
    thread_.join();
}

void DialogDriver::finish() { done_ = true; }

void DialogDriver::run(std::string title, std::optional<std::filesystem::path> answer) {
    const std::wstring caption = platform::win32::widen(title);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HWND dialog = nullptr;
    while (!dialog) {
        if (done_ || std::chrono::steady_clock::now() > give_up) return;
        dialog = FindWindowW(L"#32770", caption.c_str());
        if (!dialog) Sleep(20);
    }
    // The dialog fills its controls after it appears.
    HWND types = nullptr;
    for (int tries = 0; tries < 500 && !done_; ++tries) {
        types = GetDlgItem(dialog, file_type_list);
        if (types && SendMessageW(types, CB_GETCOUNT, 0, 0) > 0) break;
        Sleep(20);
    }
    if (types) {
        const LRESULT count = SendMessageW(types, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) types_.push_back(list_text(types, static_cast<WPARAM>(i)));
        const LRESULT selected = SendMessageW(types, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR) selected_ = list_text(types, static_cast<WPARAM>(selected));
    }
    // Stored after both results, so a thread that reads true also sees them complete.
    seen_ = true;
    if (answer) {
        SetDlgItemTextW(dialog, file_name_box, answer->c_str());
        // Posted rather than sent, so this thread doesn't wait while the dialog handles the click
        // and closes.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

}  // namespace support
