// Entry point of the installer module; the run itself lives in the front end.
int main() { return 0; }
