#pragma once
// A test that works in a new empty directory of its own: the current directory while this lives,
// removed afterwards, when the one the test came from is current again.
#include <filesystem>
#include <string>
#include <system_error>

#include "run_kleckso.h"

struct FreshDirectory {
    std::string root = MakeTempDir();
    std::filesystem::path previous = std::filesystem::current_path();

    FreshDirectory() { std::filesystem::current_path(root); }
    ~FreshDirectory() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    FreshDirectory(const FreshDirectory&) = delete;
    FreshDirectory& operator=(const FreshDirectory&) = delete;
};
