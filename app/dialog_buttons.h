// Push buttons of the dialogs, named for their control ids so that tests
// find them ("c1043").
#pragma once

#include <QBoxLayout>
#include <QPushButton>
#include <QString>

inline QPushButton* AddControlButton(QWidget* dialog, QBoxLayout* row, int id, const char* text)
{
    auto* b = new QPushButton(text, dialog);
    b->setObjectName(QString("c%1").arg(id));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}
