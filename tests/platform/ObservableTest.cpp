// Publishing a value notifies only on a real change.
#include "platform/Observable.h"

#include <QObject>

#include <gtest/gtest.h>

namespace tandro {
namespace {

class Counter : public QObject
{
public:
    void setValue(int value) { publish(this, m_value, value, &Counter::changed); }
    void changed() { ++notifications; }
    int notifications = 0;

private:
    int m_value = 0;
};

TEST(Observable, EqualAssignmentsDoNotNotify)
{
    Counter counter;
    counter.setValue(0);
    counter.setValue(1);
    counter.setValue(1);
    counter.setValue(2);
    EXPECT_EQ(counter.notifications, 2);
}

} // namespace
} // namespace tandro
