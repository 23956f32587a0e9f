// StorageUsageMeter: how much of the account's 5 GiB file allowance the attached files take: the amount against
// the allowance, a bar that turns orange from 90 % and red when full, the number of files and what is left. A
// read-only view over the two numbers the Files pane hands it.
#pragma once

#include <QLocale>
#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace tandro {

class TextLabel;

enum class StorageFill { accent, orange, red };

// What the meter shows for a byte total and a file count; amounts in units of 1,024 bytes.
struct StorageMeterLook
{
    static constexpr qint64 Allowance = 5LL * 1024 * 1024 * 1024;

    QString amountLine; // "1.5 MB of 5 GB used"
    double value = 0;   // the fill ratio held to 0...1
    StorageFill fill = StorageFill::accent;
    QString barValue;  // "1.5 MB of 5 GB", for assistive technologies
    QString countText; // "1 file", "2 files"
    QString remainder; // "5 GB left", or "Full"

    bool operator==(const StorageMeterLook &) const = default;
};
StorageMeterLook storageMeterLook(qint64 bytes, qint64 fileCount, const QLocale &locale);
StorageMeterLook storageMeterLook(qint64 bytes, qint64 fileCount); // in TimeContext::locale()

// The bar: a rounded track with the fill painted over it, in the look's colour.
class StorageBar final : public QProgressBar
{
    Q_OBJECT

public:
    static constexpr int Steps = 1000;

    explicit StorageBar(QWidget *parent = nullptr);
    void setLook(const StorageMeterLook &look);
    StorageFill fill() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StorageFill m_fill = StorageFill::accent;
};

// Main thread.
class StorageUsageMeter final : public QWidget
{
    Q_OBJECT

public:
    explicit StorageUsageMeter(QWidget *parent = nullptr);

    void setUsage(qint64 bytes, qint64 fileCount);
    const StorageMeterLook &look() const { return m_look; }
    TextLabel *amountLabel() const { return m_amount; }
    StorageBar *bar() const { return m_bar; }
    TextLabel *countLabel() const { return m_count; }
    TextLabel *remainderLabel() const { return m_remainder; }

private:
    void apply();

    StorageMeterLook m_look;
    qint64 m_bytes = 0;
    qint64 m_files = 0;
    TextLabel *m_amount;    // child
    StorageBar *m_bar;      // child
    TextLabel *m_count;     // child
    TextLabel *m_remainder; // child
};

} // namespace tandro
