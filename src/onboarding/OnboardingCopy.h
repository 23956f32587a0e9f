// OnboardingCopy: a step's title and text, and OnboardingLabel, the wrapping text they are made of, drawn in a
// level of the palette's text colour that follows the palette.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QWidget>

namespace tandro {

// Main thread. Plain text that wraps and never elides.
class OnboardingLabel final : public QLabel
{
    Q_OBJECT

public:
    OnboardingLabel(const QString &text, const QFont &font, Hierarchy level, QWidget *parent = nullptr);

    Hierarchy level() const { return m_level; }
    void setLevel(Hierarchy level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Hierarchy m_level;
};

// Main thread. The title is a heading for screen readers.
class OnboardingCopy final : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingCopy(OnboardingStep step, Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    OnboardingStep step() const { return m_step; }
    OnboardingLabel *title() const { return m_title; }
    OnboardingLabel *subtitle() const { return m_subtitle; }

private:
    OnboardingStep m_step;
    OnboardingLabel *m_title;    // child
    OnboardingLabel *m_subtitle; // child
};

} // namespace tandro
