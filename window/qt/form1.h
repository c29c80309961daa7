// The main window, Form1, in Qt Widgets.
#pragma once

#include "test_run.h"
#include "timing.h"

#include <QFrame>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

// The output pane: a drawing surface that keeps what was printed on it, so
// the text survives being covered, and offers it to assistive technology.
class PrintPane final : public QFrame {
    Q_OBJECT

public:
    explicit PrintPane(QWidget* parent = nullptr);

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

class Form1 final : public QWidget, public RunView {
    Q_OBJECT

public:
    explicit Form1(const TimingCalls& timing = SystemTiming(), QWidget* parent = nullptr);

    // RunView
    void SetCaption(const std::string& text) override;
    void SetStartEnabled(bool enabled) override;
    bool IsTimeBeginPeriodChecked() override;
    void ClearOutput() override;
    void PrintLine(const std::string& text) override;
    void PumpEvents() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnCommand1Clicked();
    void EndWithError(const char* what);

    const TimingCalls& timing_;
    QLabel* Label1;
    QCheckBox* Check1;
    PrintPane* Picture1;
    QPushButton* Command1;
    bool running_ = false;
    bool closed_ = false;
    bool focusWasOnStart_ = false;
};
