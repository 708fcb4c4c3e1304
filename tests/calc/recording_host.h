#pragma once
// A console host that records every error dialog and answers it, and turns
// the critical box into an exception the test can catch.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace tc::test {

using Dialog = std::pair<int, int>;  // error, line

struct CriticalRaised {
    int number;
};

class RecordingHost final : public ConsoleHost {
public:
    std::vector<Dialog> dialogs;
    bool answer = true;

    void Sleep(int) override {
        if (Flags().closeRequested.load()) Flags().stopRequested.store(true);
    }
    bool AskContinue(int error, int line) override {
        dialogs.emplace_back(error, line);
        return answer;
    }
    [[noreturn]] void Critical(int number) override { throw CriticalRaised{number}; }
    void Tone(double, int) override {}
    void SetTitle(const std::string&) override {}
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRuntime();
        SetHost(&host);
    }
    void TearDown() override {
        SetHost(nullptr);
        ResetRuntime();
    }
    RecordingHost host;
};

}  // namespace tc::test
