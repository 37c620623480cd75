#include "encryption_window/FileCrypt.h"
TForm_FileCrypt *Form_FileCrypt = nullptr;
TForm_FileCrypt::TForm_FileCrypt(QWidget *parent) : QDialog(parent) {}
