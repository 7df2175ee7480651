#pragma once

#include <QString>
#include <QStringList>

// An option counts when it is given as -name or --name.
bool HasOption(const QString& name);
bool HasOption(const QStringList& arguments, const QString& name);
