#pragma once
// Storekeep's data module on a fresh copy of the empty shop for each test, with scripted
// dialogs.

#include "backoffice/core/datamodule.h"
#include "support/pgtest.h"
#include "support/scriptedprompter.h"

#include <memory>

namespace corvane::test {

class StorekeepTest : public PgTest {
protected:
    static void SetUpTestSuite() {}
    void SetUp() override
    {
        setUpDatabase(false);
        dm = std::make_unique<storekeep::TDM>(QString());
        dm->FDConnection1.open(database().settings());
    }
    void TearDown() override
    {
        dm.reset();
        TearDownTestSuite();
    }
    std::unique_ptr<storekeep::TDM> dm;
    ScriptedPrompter prompts;
};

} // namespace corvane::test
