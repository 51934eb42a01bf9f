#include "pages/ui/PagesStyle.h"

#include <QtGlobal>
#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE names a global function.
static void initPagesQrc()
{
    Q_INIT_RESOURCE(pages);
}

void initPagesStyle()
{
    static std::once_flag once;
    std::call_once(once, initPagesQrc);
}
