// The real Qt Form1 with the fake timing layer, so a run is instant and its
// timer calls are on record.
#include "fake_timing.h"
#include "form1.h"
#include "form1_design.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Copied at the moment of an event pause, because by the time a test checks it the run is over and
// the window is idle again.
struct Observation {
    QString caption;
    bool startEnabled;
};

class Form1Test : public ::testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test's body, so the tests can use the
    // window and the four pointers without checking them.
    void SetUp() override
    {
        // Calls left in the log by an earlier test would break the tests that expect it to be
        // empty or count its entries.
        ResetFakeTiming();
        Arm();
        form.show();
        // QApplication::focusWidget() is null while no window is active, so the focus checks and
        // key presses have to wait for this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        label1 = form.findChild<QLabel*>(QStringLiteral("Label1"));
        check1 = form.findChild<QCheckBox*>(QStringLiteral("Check1"));
        picture1 = form.findChild<Picture1Pane*>(QStringLiteral("Picture1"));
        command1 = form.findChild<QPushButton*>(QStringLiteral("Command1"));
        // findChild gives null when the name or the type doesn't match.
        ASSERT_TRUE(label1 && check1 && picture1 && command1);
    }

    // The end of each probe leaves an observation for the next event pause.
    void Arm()
    {
        // A probe reads the clock at its start and its end, so the even ticks are the ends. The
        // three probes of a run post at ticks 2, 4 and 6.
        Clock().onTick = [this](std::uint32_t) {
            if (++ticks % 2 == 0) {
                PostObservation();
            }
        };
    }

    void PostObservation()
    {
        // A zero timer fires only when events are processed, so the window is looked at in the
        // pause and not in the middle of a probe. With the form as context, it is dropped if the
        // form is destroyed first.
        QTimer::singleShot(0, &form, [this] {
            observations.push_back({form.windowTitle(), command1->isEnabled()});
            // Called after the push, so the number it gets starts at 1 and counts the present
            // observation.
            if (duringRun) {
                duringRun(static_cast<int>(observations.size()));
            }
        });
    }

    // A click, with an observation queued for the run's first pause.
    void ClickStart()
    {
        // The run takes place inside mouseClick, so this has to be queued before it. This one is
        // seen at the first pause, those of ticks 2 and 4 at the next two, and that of tick 6
        // after the run.
        PostObservation();
        QTest::mouseClick(command1, Qt::LeftButton);
        QCoreApplication::processEvents(); // the observation after the run
    }

    QStringList Lines() const { return picture1->Lines(); }

    // Owns the widgets that the pointers below refer to, so the fixture deletes none of them.
    Form1 form{FakeTiming()};
    QLabel* label1 = nullptr;
    QCheckBox* check1 = nullptr;
    Picture1Pane* picture1 = nullptr;
    QPushButton* command1 = nullptr;
    // Goes on counting over several runs of one test. A full run adds six, so the next one starts
    // on an even count again.
    int ticks = 0;
    std::vector<Observation> observations;
    std::function<void(int observation)> duringRun;
};

TEST_F(Form1Test, StartsIdleWithFocusOnStart)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("准备中"));
    EXPECT_EQ(check1->checkState(), Qt::Unchecked);
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_TRUE(command1->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), command1);
    EXPECT_EQ(label1->text(), QStringLiteral("Sleep精度:"));
    EXPECT_EQ(check1->text(), QStringLiteral("使用timeBeginPeriod"));
    EXPECT_EQ(command1->text(), QStringLiteral("开始"));
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST_F(Form1Test, ClickingTheBoxWhenIdleChangesOnlyTheBox)
{
    QTest::mouseClick(check1, Qt::LeftButton);
    // Lets anything the click may have queued run first, or the checks for nothing having happened
    // would come too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(check1->isChecked());
    EXPECT_TRUE(CallLog().empty()) << "a timing call without a run";
    EXPECT_EQ(form.windowTitle(), QStringLiteral("准备中"));
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_TRUE(command1->isEnabled());
}

// Each key goes to the widget that has the focus by then, so the real chain is followed, and the
// third Tab has to close the ring.
TEST_F(Form1Test, TabGoesFromStartToPaneToCheckBox)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), picture1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), check1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), command1);
    EXPECT_EQ(label1->focusPolicy(), Qt::NoFocus);
}

TEST_F(Form1Test, LayoutAtScaleOneMatchesTheDesign)
{
    // Fixed in size, so no maximise button; minimise and close stay.
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    // The design counts in twips, 15 to a pixel at this scale: 4110 twips make the width of 274.
    EXPECT_EQ(form.size(), QSize(274, 174));
    EXPECT_EQ(label1->geometry(), QRect(12, 9, 97, 16));
    // The box starts at 99 while the label ends at 12 + 97 = 109, so the two overlap by 10 pixels
    // on purpose.
    EXPECT_EQ(check1->geometry(), QRect(99, 8, 160, 16));
    EXPECT_EQ(picture1->geometry(), QRect(9, 27, 166, 136));
    EXPECT_EQ(command1->geometry(), QRect(183, 27, 79, 136));
}

TEST_F(Form1Test, LabelInSimSunNinePointWithCjkFallbacks)
{
    const QFont font = label1->font();
    EXPECT_EQ(font.family(), QStringLiteral("SimSun"));
    EXPECT_EQ(font.pointSize(), 9);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
    EXPECT_TRUE(font.families().contains(QStringLiteral("WenQuanYi Micro Hei")));
    // SimSun is for the label alone; the check box keeps the application's font for its class.
    EXPECT_EQ(check1->font(), QApplication::font(check1));
}

TEST_F(Form1Test, AClickRunsTheTestBusyAtEveryPause)
{
    ClickStart();

    // Three pauses within the run and one observation after it.
    ASSERT_EQ(observations.size(), 4u);
    for (int pause = 0; pause < 3; ++pause) {
        EXPECT_EQ(observations[pause].caption, QStringLiteral("测试中")) << "pause " << pause + 1;
        EXPECT_FALSE(observations[pause].startEnabled) << "pause " << pause + 1;
    }
    EXPECT_EQ(observations[3].caption, QStringLiteral("准备中"));
    EXPECT_TRUE(observations[3].startEnabled);

    // The fake sleep takes exactly as long as asked for, so each average equals its request.
    const QStringList expected{QStringLiteral("测试1ms精度:"), QStringLiteral("  >1ms平均精度: 1"),
        QStringLiteral("测试5ms精度:"), QStringLiteral("  >5ms平均精度: 5"), QStringLiteral("测试50ms精度:"),
        QStringLiteral("  >50ms平均精度: 50")};
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(picture1->accessibleDescription(), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(QApplication::focusWidget(), command1);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 0);
}

TEST_F(Form1Test, SpaceOrEnterOnTheFocusedButtonRunsTheTest)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // Empties the log, so the six clock readings expected below belong to this key alone. Arm
        // follows because the reset comes before each new run's observations.
        ResetFakeTiming();
        Arm();
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(CountLogged("GetTickCount"), 6) << "key " << key;
        // Still six after the second key, not twelve: a run starts with an empty pane.
        EXPECT_EQ(Lines().size(), 6);
    }
}

TEST_F(Form1Test, EnterElsewhereThanOnTheButtonDoesNothing)
{
    // A run comes first so that there are results to lose, and the reset after it makes any later
    // log entry proof of a new run.
    ClickStart();
    const QStringList lastRun = Lines();
    ResetFakeTiming();
    for (QWidget* focused : std::initializer_list<QWidget*>{check1, picture1}) {
        focused->setFocus();
        // Qt tells the main Return key from the Enter key of the number pad, so both are tried.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(focused, key);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(QApplication::focusWidget(), focused);
    }
    EXPECT_TRUE(CallLog().empty()) << "a run started";
    EXPECT_EQ(Lines(), lastRun) << "the last results were wiped";
    EXPECT_FALSE(check1->isChecked());
}

TEST_F(Form1Test, ASecondPressDuringARunStartsNothing)
{
    duringRun = [&](int observation) {
        // The first observation falls in the first pause, when the button is already disabled.
        if (observation == 1) {
            QTest::mouseClick(command1, Qt::LeftButton);
            QTest::keyClick(command1, Qt::Key_Space);
        }
    };
    ClickStart();
    EXPECT_EQ(CountLogged("GetTickCount"), 6) << "more than one run";
}

TEST_F(Form1Test, TheBoxChangedDuringARunAppliesToTheNextOne)
{
    for (const bool checkedAtStart : {false, true}) {
        ResetFakeTiming();
        Arm();
        check1->setChecked(checkedAtStart);
        // The observations of both rounds pile up in one vector, so the second pause is number 2
        // in the first round and number 6 in the second.
        const std::size_t first = observations.size();
        duringRun = [&](int observation) {
            if (observation == static_cast<int>(first) + 2) {
                QTest::mouseClick(check1, Qt::LeftButton);
            }
        };
        ClickStart();
        EXPECT_EQ(check1->isChecked(), !checkedAtStart) << "the click on the box did not land";
        // What counts is the box as it was at the start: the click in the middle of the run
        // neither adds a begin nor loses the end that pairs with it.
        EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), checkedAtStart ? 1 : 0);
        EXPECT_EQ(CountLogged("timeEndPeriod(1)"), checkedAtStart ? 1 : 0);
    }
}

TEST_F(Form1Test, ASecondRunReplacesTheFirstRunsLines)
{
    ClickStart();
    // One millisecond more per sleep turns 1 into 2 and 50 into 51, so lines left from the first
    // run can't pass for new ones.
    Clock().sleepCost = [](std::uint32_t request) { return request + 1; };
    ClickStart();
    ASSERT_EQ(Lines().size(), 6);
    EXPECT_EQ(Lines()[1], QStringLiteral("  >1ms平均精度: 2"));
    EXPECT_EQ(Lines()[5], QStringLiteral("  >50ms平均精度: 51"));
}

TEST_F(Form1Test, PrintedLinesArePaintedAgainAfterBeingHidden)
{
    ClickStart();
    form.hide();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // grab() has the pane paint itself into a new image, so the text must come from what it has
    // stored and not from pixels still on the screen.
    const QImage picture = picture1->grab().toImage();
    const QColor background = picture1->palette().color(QPalette::Base);
    const int lineHeight = picture1->fontMetrics().lineSpacing();
    // Counts the pixel rows that hold some text. Gaps between lines have no ink, so half of the
    // six line heights is asked for.
    int inkedRows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        bool inked = false;
        for (int x = 4; x < picture.width() - 4 && !inked; ++x) {
            // The outermost pixels are left out, as a frame there would count as ink in every row.
            inked = picture.pixelColor(x, y) != background && y > 3 && y < picture.height() - 3;
        }
        inkedRows += inked ? 1 : 0;
    }
    // Six lines of text, not the empty pane.
    EXPECT_GT(inkedRows, 3 * lineHeight);
}

TEST(Form1Run, ClosingTheWindowDuringARunStopsItAndEndsTheEventLoop)
{
    // With the box ticked, the timer period must be given back even though the run is cut short.
    for (const bool checked : {false, true}) {
        ResetFakeTiming();
        Form1 form{FakeTiming()};
        form.findChild<QCheckBox*>(QStringLiteral("Check1"))->setChecked(checked);
        form.show();
        int ticks = 0;
        Clock().onTick = [&](std::uint32_t) {
            if (++ticks == 2) { // end of the first probe: close at the next pause
                // Queued and not called at once, so the close arrives in the pause, as a user's
                // would, and not inside a clock reading.
                QTimer::singleShot(0, &form, [&] { form.close(); });
            }
        };
        // Queued too, since the run has to start inside the event loop that exec() is about to
        // enter.
        QTimer::singleShot(0, &form,
            [&] { QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton); });
        EXPECT_EQ(QApplication::exec(), 0);

        EXPECT_EQ(ticks, 2) << "the run went on after the window closed";
        EXPECT_EQ(CountLogged("timeEndPeriod(1)"), checked ? 1 : 0);
        // The heading and the average of the one probe that finished. Closing only hides this
        // local form, so its pane can still be read.
        EXPECT_EQ(form.findChild<Picture1Pane*>(QStringLiteral("Picture1"))->Lines().size(), 2);
    }
}

TEST(Form1Run, AFailureShowsWhatFailedAndEndsWithAnError)
{
    // The user dismisses the message, or closes the window while it is up.
    for (const bool closeWindowFirst : {false, true}) {
        ResetFakeTiming();
        Clock().onBeginPeriod = [](std::uint32_t) {
            throw std::runtime_error("winmm.dll: timeBeginPeriod cannot be bound (system error 126)");
        };
        Form1 form{FakeTiming()};
        // Only a run with the box ticked asks for the timer period, which is where the failure is
        // planted.
        form.findChild<QCheckBox*>(QStringLiteral("Check1"))->setChecked(true);
        form.show();

        QString shown;
        bool closed = false;
        // The message box runs a loop of its own inside the click, so the test can reach it only
        // from a timer that fires in that loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            shown = box->text();
            // The first visit closes the form and leaves the message up; the next one, 20 ms
            // later, accepts it.
            if (closeWindowFirst && !closed) {
                closed = form.close();
                return;
            }
            box->accept();
        });
        poll.start(20);
        QTimer::singleShot(0, &form,
            [&] { QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton); });
        // The error code must win even where the window was closed first, which by itself ends the
        // loop with 0.
        EXPECT_EQ(QApplication::exec(), 1) << "closed first " << closeWindowFirst;
        EXPECT_EQ(closed, closeWindowFirst);
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(FatalErrorIntro))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("timeBeginPeriod"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("winmm.dll"))) << shown.toStdString();
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets without a display unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before the QApplication is constructed, because that is when the platform
        // plugin is chosen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets can't be created without it, so it has to exist before the first test and outlive
    // the last.
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
