// Lomerin: the pharmacy's client for trading with its wholesale supplier.
#include "app/ui/Application.h"

int main(int argc, char** argv) { return lomerin::runApplication(argc, argv); }
