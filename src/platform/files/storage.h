#pragma once
// Inside the platform: where the picture folder lives in storage that must be told to keep a
// finished write (the browser's), and nowhere else.
namespace kleckso {

// Makes what was written to the picture folder permanent; false when the storage refused (its
// quota used up). Always true where the file system keeps writes by itself.
bool PersistStorage();

} // namespace kleckso
