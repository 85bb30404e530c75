#pragma once
// Widget tests share one QApplication, created before the first test (see qtapp.cpp): the
// program's GuardedApplication, so an error in an event handler reaches the Prompter's error box
// as in the program. It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QString>

#include "support/qtprint.h"
