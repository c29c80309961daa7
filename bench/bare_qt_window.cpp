// The baseline for the Linux window: the same four widgets at the same
// places, with nothing behind them.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("准备中"));
    window.setFixedSize(274, 174);
    auto* label = new QLabel(QStringLiteral("Sleep精度:"), &window);
    label->setGeometry(12, 9, 97, 16);
    auto* box = new QCheckBox(QStringLiteral("使用timeBeginPeriod"), &window);
    box->setGeometry(99, 8, 160, 16);
    auto* pane = new QFrame(&window);
    pane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    pane->setGeometry(9, 27, 166, 136);
    auto* button = new QPushButton(QStringLiteral("开始"), &window);
    button->setGeometry(183, 27, 79, 136);
    window.show();
    return QApplication::exec();
}
