#include "support/delays.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QThread>

namespace vltest
{

int delayBoundMs()
{
    static const int bound = qEnvironmentVariableIntValue("VL_TEST_DELAYS");
    return bound > 0 ? bound : 0;
}

void holdOtherThread()
{
    const int bound = delayBoundMs();
    if (bound == 0)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return;
    QThread::msleep(QRandomGenerator::global()->bounded(bound + 1));
}

} // namespace vltest

// The program's hand-overs to another thread's objects, as every test
// program links them (-Wl,--wrap, cmake/Testing.cmake): held on either
// side, so that the receiver sees the hand-over late and the sender goes
// on late after it.
extern "C" {
void __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(
    QObject* receiver, QEvent* event, int priority);
void __wrap__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(QObject* receiver, QEvent* event, int priority)
{
    vltest::holdOtherThread();
    __real__ZN16QCoreApplication9postEventEP7QObjectP6QEventi(receiver, event, priority);
    vltest::holdOtherThread();
}

bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);
bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    const bool queued = type == Qt::QueuedConnection
        || (type == Qt::AutoConnection && object && object->thread() != QThread::currentThread());
    if (queued)
        vltest::holdOtherThread();
    const bool done
        = __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
            object, slot, type, ret);
    if (queued)
        vltest::holdOtherThread();
    return done;
}
}
