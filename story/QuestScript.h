#pragma once
// The script class "Quest" and its one instance, the global "quest".

struct lua_State;
class QuestLogic;

void registerQuestScript(lua_State* state, QuestLogic& logic);
