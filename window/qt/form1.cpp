// Form1 in Qt Widgets: the controls from the shared design, the output pane
// that keeps what was printed, and the RunView a run drives.
#include "form1.h"

#include "form1_design.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

// The icon lives in this static library; its resources are registered by hand
// because nothing else would pull them into the program.
static void InitForm1Resources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// The design is in twips; 15 twips make one device-independent pixel, which
// Qt scales on high-density screens.
constexpr int TwipsPerPixel = TwipsPerInch / 96;

QRect FromTwips(const TwipsRect& twips)
{
    return {twips.left / TwipsPerPixel, twips.top / TwipsPerPixel, twips.width / TwipsPerPixel,
        twips.height / TwipsPerPixel};
}

QFont Label1Font()
{
    const QString face = QString::fromUtf8(Label1FontFace);
    QFont font(face);
    // Where SimSun is not installed, a CJK face of the same kind stands in.
    font.setFamilies({face, QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(Label1FontPoints);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

} // namespace

Picture1Pane::Picture1Pane(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setForegroundRole(QPalette::Text);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Results"));
}

void Picture1Pane::Clear()
{
    lines_.clear();
    printY_ = 0;
    setAccessibleDescription(QString());
    repaint();
}

void Picture1Pane::Print(const QString& text)
{
    lines_.append({text, printY_});
    printY_ += fontMetrics().lineSpacing();
    setAccessibleDescription(Lines().join(QLatin1Char('\n')));
    // Painted now, not at the next event pause: the header shows during its probe.
    repaint();
}

QStringList Picture1Pane::Lines() const
{
    QStringList texts;
    for (const PrintedLine& line : lines_) {
        texts.append(line.text);
    }
    return texts;
}

void Picture1Pane::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    painter.setPen(palette().color(foregroundRole()));
    const int ascent = fontMetrics().ascent();
    for (const PrintedLine& line : lines_) {
        painter.drawText(area.left(), area.top() + line.y + ascent, line.text);
    }
}

Form1::Form1(const TimingCalls& timing, QWidget* parent)
    : QWidget(parent), timing_(timing), Label1(new QLabel(QString::fromUtf8(Label1Text), this)),
      Check1(new QCheckBox(QString::fromUtf8(Check1Text), this)), Picture1(new Picture1Pane(this)),
      Command1(new QPushButton(QString::fromUtf8(Command1Text), this))
{
    InitForm1Resources();
    setObjectName(QStringLiteral("Form1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Check1->setObjectName(QStringLiteral("Check1"));
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Command1->setObjectName(QStringLiteral("Command1"));

    setWindowTitle(QString::fromUtf8(IdleCaption));
    setWindowIcon(QIcon(QStringLiteral(":/sleep-accuracy.png")));
    setFixedSize(Form1ClientWidth / TwipsPerPixel, Form1ClientHeight / TwipsPerPixel);
    // A fixed size offers nothing to maximise: the buttons the Windows
    // program's caption has, minimise and close, and no more.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    Label1->setGeometry(FromTwips(Label1Twips));
    Label1->setFont(Label1Font());
    Check1->setGeometry(FromTwips(Check1Twips));
    Picture1->setGeometry(FromTwips(Picture1Twips));
    Command1->setGeometry(FromTwips(Command1Twips));
    Command1->setAutoDefault(true); // Enter on the focused button presses it

    // The label overlaps the check box's left end; the box must stay clickable.
    Check1->raise();

    setTabOrder(Command1, Picture1);
    setTabOrder(Picture1, Check1);
    Command1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form1::OnCommand1Click);
}

Form1::~Form1() = default;

class Form1::View final : public RunView {
public:
    explicit View(Form1& form) : form_(form) { }

    void SetCaption(const std::string& text) override { form_.setWindowTitle(QString::fromStdString(text)); }
    void SetStartEnabled(bool enabled) override
    {
        // A disabled button loses the focus; it gets it back with the run's end.
        if (!enabled) {
            form_.focusWasOnStart_ = form_.Command1->hasFocus();
        }
        form_.Command1->setEnabled(enabled);
        if (enabled && form_.focusWasOnStart_) {
            form_.Command1->setFocus();
        }
    }
    bool IsTimeBeginPeriodChecked() override { return form_.Check1->checkState() == Qt::Checked; }
    void ClearOutput() override { form_.Picture1->Clear(); }
    void PrintLine(const std::string& text) override { form_.Picture1->Print(QString::fromStdString(text)); }
    void PumpEvents() override
    {
        QCoreApplication::processEvents();
        if (form_.closed_) {
            throw RunStopped();
        }
    }

private:
    Form1& form_;
};

void Form1::closeEvent(QCloseEvent* event)
{
    // The run in progress sees this at its next pause and stops there.
    closed_ = running_;
    event->accept();
}

void Form1::OnCommand1Click()
{
    View view(*this);
    const RunOutcome outcome = ClickStart(view, running_, timing_);
    if (outcome.kind == RunOutcome::Failed) {
        EndWithError(outcome.failure.c_str());
    }
}

void Form1::EndWithError(const char* what)
{
    // The user may close the window while the message is up; that must not
    // end the program as a success before the failure's own exit below.
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QMessageBox::critical(this, QString::fromUtf8(FatalErrorTitle),
        QString::fromUtf8(FatalErrorIntro) + QStringLiteral("\n\n") + QString::fromUtf8(what));
    QCoreApplication::exit(1);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
}
