#include "Tonewarden/design/AccessibleFactory.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tw {

namespace {
    // The most derived classes first.
    std::vector<std::pair<int, AccessibleFactory::Make>>& makers()
    {
        static std::vector<std::pair<int, AccessibleFactory::Make>> all;
        return all;
    }

    // Qt asks with the object's class names from the most derived up; the first answer is kept.
    QAccessibleInterface* interfaceFor(const QString&, QObject* object)
    {
        for (const auto& [depth, make] : makers())
            if (QAccessibleInterface* made = make(object))
                return made;
        return nullptr;
    }
}

void AccessibleFactory::add(Make make, int depth)
{
    auto& all = makers();
    if (all.empty())
        QAccessible::installFactory(&interfaceFor);
    auto place = std::find_if(all.begin(), all.end(), [depth](const auto& entry) { return entry.first < depth; });
    all.insert(place, { depth, make });
}

int AccessibleFactory::depth(const QMetaObject& type)
{
    int depth = 0;
    for (const QMetaObject* base = type.superClass(); base; base = base->superClass())
        ++depth;
    return depth;
}

} // namespace tw
