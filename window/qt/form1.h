// The main window, Form1, in Qt Widgets, and its output pane.
#pragma once

#include "run.h"
#include "timing.h"

#include <QFrame>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

// The output pane: a drawing surface that keeps what was printed on it, so
// the text survives being covered, and offers it to assistive technology.
class Picture1Pane final : public QFrame {
    Q_OBJECT

public:
    explicit Picture1Pane(QWidget* parent = nullptr);

    void Clear();
    void Print(const QString& text);
    QStringList Lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct PrintedLine {
        QString text;
        int y;
    };
    QList<PrintedLine> lines_;
    int printY_ = 0;
};

class Form1 final : public QWidget {
    Q_OBJECT

public:
    explicit Form1(const TimingCalls& timing = SystemTiming(), QWidget* parent = nullptr);
    ~Form1() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnCommand1Click();

private:
    // The six operations a run needs, carried out on this window; private,
    // so the window's own surface stays the widget's.
    class View;

    void EndWithError(const char* what);

    const TimingCalls& timing_;
    QLabel* Label1;
    QCheckBox* Check1;
    Picture1Pane* Picture1;
    QPushButton* Command1;
    bool running_ = false;
    bool closed_ = false;
    bool focusWasOnStart_ = false;
};
