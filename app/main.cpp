/*
 * Builds the application and returns what the start sequence returns.
 */
#include "Application.h"
#include "Start.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    return Start::run(app);
}
