// How long the panel spends on each key press to find its action: ShortcutStore::actionForEvent over the whole
// catalogue, for a key that matches late in the catalogue, one that matches the first action, and one that
// matches none.
#include "platform/DefaultsStore.h"
#include "ui/ShortcutStore.h"

#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

void matchKey(benchmark::State &state, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    ShortcutStore store(defaults);
    // A user's changes sit in the overrides, so both lookups (override and default) are exercised.
    store.assign(Shortcut{17, QStringLiteral("t"), {ModifierKey::option, ModifierKey::command}},
                 ShortcutAction::newTask);
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.actionForEvent(&event));
    }
}

void BM_ActionForEvent_Settings(benchmark::State &state)
{
    matchKey(state, Qt::Key_Comma, Qt::ControlModifier); // the last action
}
BENCHMARK(BM_ActionForEvent_Settings);

void BM_ActionForEvent_ShowHide(benchmark::State &state)
{
    matchKey(state, Qt::Key_Space, Qt::MetaModifier); // the first action
}
BENCHMARK(BM_ActionForEvent_ShowHide);

void BM_ActionForEvent_NoMatch(benchmark::State &state)
{
    matchKey(state, Qt::Key_J, Qt::NoModifier); // a plain letter typed into the list
}
BENCHMARK(BM_ActionForEvent_NoMatch);

} // namespace
