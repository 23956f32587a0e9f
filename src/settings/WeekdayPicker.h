// WeekdayPicker: the days a rolled-over task may never land on: seven round day buttons, Monday first whatever the
// locale, a skipped day struck through, and three chips that set the whole week at once. One day always stays open.
#pragma once

#include "model/RolloverRule.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

// The picker's rules, without a widget.
// `day` skipped becomes open and open becomes skipped.
WeekdaySet toggledDay(WeekdaySet skipped, int day);
// An open day's button is disabled once six days are skipped, so the week keeps one open day.
bool isDayEnabled(const WeekdaySet &skipped, int day);

struct WeekdayPreset
{
    QString title;
    WeekdaySet days;
};
// "Weekend", "Weekdays" and "None", in that order.
const QList<WeekdayPreset> &weekdayPresets();
// A chip is active only on its exact set.
inline bool isPresetActive(const WeekdayPreset &preset, const WeekdaySet &skipped)
{
    return preset.days == skipped;
}

// One painted round day button: the day's letter, struck through at −35° while skipped. Space toggles it. Its
// accessible name is the full day name and its value "Skipped" or "Open". A change the user makes springs from one
// look to the other (`motion` null: the desktop's setting).
class WeekdayButton final : public QAbstractButton
{
    Q_OBJECT

public:
    WeekdayButton(int day, int size, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    int day() const { return m_day; }
    bool isSkipped() const { return m_skipped; }
    // `animated`: along the quick spring, else at once.
    void setSkipped(bool skipped, bool animated = false);

    // The look drawn now, 0 open to 1 skipped, and the circle's fill opacity that goes with it.
    double skippedLook() const;
    double circleOpacity() const;
    SpringAnimation *lookMotion() const { return m_look; }

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    int m_day;
    int m_size;
    bool m_skipped = false;
    SpringAnimation *m_look; // child
};

// A preset chip: a capsule with its title, filled more strongly while its set is the one chosen; a change the user
// makes springs from one look to the other.
class WeekdayChip final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit WeekdayChip(const QString &title, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    bool isActive() const { return m_active; }
    // `animated`: along the quick spring, else at once.
    void setActive(bool active, bool animated = false);

    // The look drawn now, 0 inactive to 1 active, and the capsule's fill opacity that goes with it.
    double activeLook() const;
    double fillOpacity() const;
    SpringAnimation *lookMotion() const { return m_look; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_active = false;
    SpringAnimation *m_look; // child
};

// Main thread. Shows the set it is given and tells of each change the user makes; it stores nothing itself.
class WeekdayPicker final : public QWidget
{
    Q_OBJECT

public:
    // `motion` null: the desktop's setting.
    explicit WeekdayPicker(int size, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    const WeekdaySet &skipped() const { return m_skipped; }
    // Shows `skipped` without telling.
    void setSkipped(const WeekdaySet &skipped);

    WeekdayButton *dayButton(int day) const { return m_days.at(day - 1); }
    WeekdayChip *chip(int index) const { return m_chips.at(index); }

signals:
    void skippedEdited(const tandro::WeekdaySet &skipped);

private:
    void edit(const WeekdaySet &skipped);
    void apply(bool animated);

    WeekdaySet m_skipped;
    QList<WeekdayButton *> m_days; // children, day 1 first
    QList<WeekdayChip *> m_chips;  // children, in the order of weekdayPresets()
};

} // namespace tandro
