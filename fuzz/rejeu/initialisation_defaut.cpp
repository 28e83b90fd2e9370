// libFuzzer's optional hook, for the targets that do not define it: as an archive member it is linked
// only when the target's own object leaves the symbol undefined.

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }
