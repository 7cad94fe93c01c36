// Field lookup for descriptions that list one value per element under a name.

#include "script/ScriptVariable.h"

#include <limits>

ScriptVariable* ScriptVariable::getIndexed(int n, ScriptVariable* node, const char* path, bool skipTest)
{
    if (!node || !path || n == std::numeric_limits<int>::max())
        return nullptr;
    if (!skipTest) {
        const ScriptVariable* field = node->find(path);
        if (!field || (n >= 0 && field->childCount() < static_cast<std::size_t>(n) + 1))
            return nullptr;
    }
    ScriptVariable* field = node->get(path);
    if (!field || n < 0)
        return field;
    return field->childAt(n + 1);
}
