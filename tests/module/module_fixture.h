// A fresh simulated machine with the module loaded into it, as the logon user interface
// loads it, plus helpers to read the log.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/types.h"
#include "module/com_interfaces.h"

namespace dvx::test {

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void attach();
    void detach();
    void set_debug(bool on);
    std::string log_text() const;
    bool log_has(const std::string& text) const { return log_text().find(text) != std::string::npos; }
    com::ICredentialProvider* make_provider();

    platform::Handle instance_ = 0;
    bool attached_ = false;
};

}  // namespace dvx::test
