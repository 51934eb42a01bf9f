#include "shell/edition/PageEditions.h"

#include "shell/edition/EditionSet.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>
#include <memory>
#include <vector>

namespace PageEditions
{

namespace
{

struct Rule {
    EditionSet editions;
    void (*apply)(Rules&);
};

const std::vector<Rule>& ruleTable()
{
    static const std::vector<Rule> table = {
        { { 34 },
            [](Rules& r) {
                r.protocolFilter = true;
                r.wideProtocolFilter = true;
            } },
        { { 11 }, [](Rules& r) { r.wideProtocolFilter = true; } },
        { { 20, 42 }, [](Rules& r) { r.httpsOn443 = true; } },
        { { 0 }, [](Rules& r) { r.elevatedWebPage = true; } },
    };
    return table;
}

Rules build(int edition)
{
    Rules r;
    for (const Rule& rule : ruleTable()) {
        if (rule.editions.contains(edition))
            rule.apply(r);
    }
    return r;
}

// Where the tool bar's filter choice lands in the tables of the editions
// whose columns differ from the tool bar's entries.
struct ColumnMove {
    EditionSet editions;
    int fromChoice; // this choice...
    bool andAbove; // ...(and every later one)
    int shift; // ...moves this many columns right
};
const ColumnMove kColumnMoves[] = {
    { { 34, 53 }, 2, true, 1 },
    { { 43, 44 }, 2, false, 1 },
    { { 42 }, 3, false, 1 },
};

} // namespace

const Rules& rules(int edition)
{
    static QMutex mutex;
    static std::map<int, std::unique_ptr<Rules>> built;
    QMutexLocker lock(&mutex);
    std::unique_ptr<Rules>& slot = built[edition];
    if (!slot)
        slot = std::make_unique<Rules>(build(edition));
    return *slot;
}

bool filtersByProtocol(int edition, ProtocolFilter filter)
{
    switch (filter) {
    case ProtocolFilter::None:
        return false;
    case ProtocolFilter::Narrow:
        return rules(edition).protocolFilter;
    case ProtocolFilter::Wide:
        return rules(edition).wideProtocolFilter;
    }
    return false;
}

int filterColumn(int edition, int choice)
{
    for (const ColumnMove& m : kColumnMoves) {
        if (m.editions.contains(edition) && (choice == m.fromChoice || (m.andAbove && choice > m.fromChoice)))
            return choice + m.shift;
    }
    return choice;
}

} // namespace PageEditions
