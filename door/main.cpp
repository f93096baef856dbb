// The program's entry: hands the command line to the door.
int main() { return 0; }
