// Small class-definition helpers shared by the engine API headers.

#ifndef QUILLON_CEF_INCLUDE_BASE_CEF_MACROS_H_
#define QUILLON_CEF_INCLUDE_BASE_CEF_MACROS_H_

// Put in the private section of a class to forbid copies and assignment.
#ifndef DISALLOW_COPY_AND_ASSIGN
#define DISALLOW_COPY_AND_ASSIGN(TypeName) \
  TypeName(const TypeName&) = delete;      \
  void operator=(const TypeName&) = delete
#endif

// Forbids every constructor; for classes that only hold static members.
#ifndef DISALLOW_IMPLICIT_CONSTRUCTORS
#define DISALLOW_IMPLICIT_CONSTRUCTORS(TypeName) \
  TypeName() = delete;                           \
  DISALLOW_COPY_AND_ASSIGN(TypeName)
#endif

#endif  // QUILLON_CEF_INCLUDE_BASE_CEF_MACROS_H_
