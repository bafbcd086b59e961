#include <QApplication>
#include <memory>

#include "Application.h"
#include "MainUnit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TApplication application;
    auto form = std::make_unique<TForm1>();
    Application()->SetMainForm(form.get());
    form->Show();
    return app.exec();
}
