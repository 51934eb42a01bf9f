#pragma once
// A job of a page of the single-device dialog run as the dialog runs it: on
// the work pool (WorkerFrame::runJob), its outcome handed back to the GUI
// thread, whose events the test runs until it has come.
//
//   const std::optional<User::ChangeOutcome> outcome = handedBack(page.changeJob());
//   ASSERT_TRUE(outcome);
//
// Nothing for an empty job (a page without a session) and for an outcome
// that has not come within `ms`. GUI thread.
#include "operations/WorkerFrame.h"
#include "support/qt_poll.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

template <class T> std::optional<T> handedBack(const std::function<T()>& job, int ms = 120000)
{
    if (!job)
        return std::nullopt;
    // Gone when the wait ends: an outcome that comes later finds no one.
    QObject receiver;
    auto got = std::make_shared<std::optional<T>>();
    if (!WorkerFrame::runJob(&receiver, job, [got](T outcome) { *got = std::move(outcome); }))
        return std::nullopt;
    vltest::pumpUntil([&got] { return got->has_value(); }, ms);
    return *got;
}
