#pragma once
// A fresh folder under /tmp for one test. At the test's end every file the
// run opened is closed, the start folder is current again and the folder
// is removed.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "report/file_ops.h"

namespace tc {

class TestFolder {
public:
    explicit TestFolder(const std::string& prefix) : start_(std::filesystem::current_path()) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
        path_ = pattern;
    }
    ~TestFolder() {
        CloseAllFiles();
        std::error_code ignored;
        std::filesystem::current_path(start_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path start_, path_;
};

}  // namespace tc
