// export.h - ZELK_API marks what libzelk exports; everything else is hidden.
#ifndef ZELK_EXPORT_H
#define ZELK_EXPORT_H

#if defined(ZELK_BUILDING_LIBRARY)
#define ZELK_API __attribute__((visibility("default")))
#else
#define ZELK_API
#endif

#endif
