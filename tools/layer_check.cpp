// Linked with the whole of one layer library and, as usual, the layers below
// it: a layer that calls upwards leaves a symbol undefined and fails to link.
int main() {
  return 0;
}
