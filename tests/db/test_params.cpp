/*
 * Table-driven checks of translateParameters, which turns numeric :N placeholders into positional
 * $k markers and reports the placeholder names. Each distinct name is numbered by its first
 * appearance, and its name is listed in that order. Quoted strings, quoted identifiers, E-strings
 * with backslash escapes, line and nested block comments, dollar-quoted bodies, :: casts, := and
 * non-numeric names are left untouched.
 */
#include "common/db/connection.h"

#include <gtest/gtest.h>

using corvane::db::translateParameters;

namespace {

// sql is the input and expected is the rewritten text; names lists the placeholder names in the
// order their $k numbers were given, empty when nothing was rewritten.
struct Case {
    const char *sql;
    const char *expected;
    QStringList names;
};

class ParameterTranslation : public ::testing::TestWithParam<Case> {};

TEST_P(ParameterTranslation, RewritesOnlyRealParameters)
{
    const Case &c = GetParam();
    const auto t = translateParameters(QString::fromUtf8(c.sql));
    EXPECT_EQ(t.sql, QString::fromUtf8(c.expected));
    // Comparing names as well as the text catches a translation that numbers markers correctly but
    // reports names in the wrong order or with duplicates.
    EXPECT_EQ(t.names, c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterTranslation,
    ::testing::Values(
        Case{"select * from item where itemcupcod=:0", "select * from item where itemcupcod=$1", {"0"}},
        Case{"where a=:0 and b=:1 and c=:10", "where a=$1 and b=$2 and c=$3", {"0", "1", "10"}},
        // Bound in order of first appearance; a repeated name is one parameter.
        Case{"where b=:1 and a=:0 or b2=:1", "where b=$1 and a=$2 or b2=$1", {"1", "0"}},
        Case{"select cast(x as varchar)::text, y::int4 from t where z=:0", "select cast(x as varchar)::text, y::int4 from t where z=$1", {"0"}},
        Case{"select ':0', 'it''s :1', \"col:2\" from t where a=:3", "select ':0', 'it''s :1', \"col:2\" from t where a=$1", {"3"}},
        Case{"select E'\\' :0' where a=:1", "select E'\\' :0' where a=$1", {"1"}},
        Case{"select 1 -- comment :0\n where a=:1", "select 1 -- comment :0\n where a=$1", {"1"}},
        Case{"select /* :0 /* nested :1 */ still :2 */ :3", "select /* :0 /* nested :1 */ still :2 */ $1", {"3"}},
        Case{"do $x$ begin v := :0; end $x$; select :1", "do $x$ begin v := :0; end $x$; select $1", {"1"}},
        Case{"select $$ :0 $$, :1", "select $$ :0 $$, $1", {"1"}},
        Case{"select now() at time zone 'UTC', 10:5", "select now() at time zone 'UTC', 10$1", {"5"}},
        Case{"select :abc, a:=b", "select :abc, a:=b", {}},
        Case{"CREATE TABLE IF NOT EXISTS public.bal(); ALTER TABLE public.bal OWNER TO postgres",
             "CREATE TABLE IF NOT EXISTS public.bal(); ALTER TABLE public.bal OWNER TO postgres", {}}));

} // namespace
