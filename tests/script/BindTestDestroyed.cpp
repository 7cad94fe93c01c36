// A class may say what its members do on a destroyed object instead of raising
// an error: methods (one overload or several), property reads and writes, on
// objects of the class and of classes derived from it. Members it leaves to
// the error, and classes that say nothing, still raise one.

#include "tests/script/BindFixture.h"

#include <string>
#include <vector>

namespace bindtest {
namespace {

struct Lamp : bind::Lifetime {
    int power = 1;
    bool lit() const { return true; }
};

struct Spot : Lamp {};

class BindDestroyedTest : public BindTest {
protected:
    BindDestroyedTest()
    {
        bind::Class<Lamp>(L, "Lamp")
            .method("lit", &Lamp::lit)
            .method("dim", [](Lamp&, int) { return 1; })
            .method("dim", [](Lamp&, const char*) { return 2; })
            .method("fix", [](Lamp&) {})
            .property("power", &Lamp::power)
            .whenDestroyed([this](lua_State* state, std::string_view member, int first, int count) {
                // The member and the types of its arguments or new value.
                std::string use(member);
                for (int n = 0; n < count; ++n)
                    use += std::string(" ") + luaL_typename(state, first + n);
                used.push_back(use);
                if (member == "Lamp:fix")
                    return -1;
                lua_pushstring(state, "gone");
                lua_pushstring(state, "second");
                return 2;
            });
        bind::Class<Spot, Lamp>(L, "Spot");
    }

    // Runs `call` inside a Lua pcall; returns its error text ("" when it ran).
    std::string scriptError(const std::string& call)
    {
        return eval("select(2, pcall(function() " + call + " end))");
    }

    std::vector<std::string> used;
};

TEST_F(BindDestroyedTest, MembersOfADestroyedObjectDoWhatTheClassSays)
{
    for (const char* kind : {"Lamp", "Spot"}) {
        SCOPED_TRACE(kind);
        used.clear();
        if (std::string(kind) == "Lamp") {
            Lamp lamp;
            bind::setGlobal(L, "doomed", &lamp);
        } else {
            Spot spot;
            bind::setGlobal(L, "doomed", &spot);
        }
        ASSERT_EQ(run("a, b = doomed:lit() c = doomed:dim(3) d = doomed:dim('x') e = doomed.power "
                      "doomed.power = 5 after = true"),
                  "");
        EXPECT_EQ(eval("a .. ',' .. b .. ',' .. c .. ',' .. d .. ',' .. e"), "gone,second,gone,gone,gone");
        EXPECT_EQ(eval("after"), "true");
        EXPECT_EQ(used, (std::vector<std::string>{"Lamp:lit", "Lamp:dim number", "Lamp:dim string",
                                                  "Lamp.power", "Lamp.power number"}));
        // A member the class leaves to the error still raises it.
        EXPECT_TRUE(contains(scriptError("doomed:fix()"), "no overload takes (destroyed"));
    }
}

TEST_F(BindDestroyedTest, LiveObjectsAndOtherClassesAreNotConcerned)
{
    Lamp lamp;
    bind::setGlobal(L, "lamp", &lamp);
    ASSERT_EQ(run("lamp.power = 4"), "");
    EXPECT_EQ(eval("tostring(lamp:lit()) .. lamp:dim(1) .. lamp.power"), "true14");
    // A wrong argument on a live object is an error as ever.
    EXPECT_TRUE(contains(scriptError("lamp:dim(true)"), "no overload takes"));
    {
        Item item("gone");
        bind::setGlobal(L, "item", &item);
    }
    EXPECT_TRUE(contains(scriptError("return item:label()"), "no overload takes (destroyed Item)"));
    EXPECT_TRUE(used.empty());
}

} // namespace
} // namespace bindtest
