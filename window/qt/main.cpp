// sleep-accuracy: Form1 and its event loop.
#include "form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sleep-accuracy"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    QApplication::setDesktopFileName(QStringLiteral("sleep-accuracy"));

    Form1 form;
    form.show();
    return QApplication::exec();
}
