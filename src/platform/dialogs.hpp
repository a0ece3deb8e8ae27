#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot, matched regardless of case
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    // The label of the window the dialog belongs to, which it stays above;
    // empty for none.
    std::string parent;
};

// The desktop's file-open dialog. Called on the main thread; it answers once
// the user has chosen: the chosen paths, or none when they cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::optional<std::vector<std::string>> open_files(const OpenFileRequest& request) = 0;
};

// A desktop without dialogs: every request is cancelled.
class NoDialogs final : public Dialogs {
public:
    std::optional<std::vector<std::string>> open_files(const OpenFileRequest&) override { return std::nullopt; }
};

}  // namespace vorn::platform
