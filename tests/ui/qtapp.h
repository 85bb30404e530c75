#pragma once
// Widget tests share one QApplication, created before the first test (see qtapp.cpp); it runs
// on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QString>

#include "support/qtprint.h"
