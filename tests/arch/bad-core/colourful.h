// A core file that breaks the rule: the check must find it.
#pragma once
#include <QString>
#include <QColor>
