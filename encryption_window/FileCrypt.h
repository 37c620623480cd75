#pragma once
#include <QDialog>
class TForm_FileCrypt : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_FileCrypt(QWidget *parent = nullptr);
};
extern TForm_FileCrypt *Form_FileCrypt;
