#pragma once
// The quest logic and its command stack. So far the stack is empty: running it
// does nothing, and the release clears it.

class QuestLogicStack {
public:
    // Runs the pending quest commands; the frame's last step.
    bool run(bool globalFunction) { return true; }
};

class QuestLogic {
public:
    QuestLogicStack& stack() { return stack_; }
    bool globalFunction() const { return globalFunction_; }
    void release() {}

private:
    QuestLogicStack stack_;
    bool globalFunction_ = false;
};
