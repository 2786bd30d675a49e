// A window of another OS's toolkit above the platform layer: the check must refuse this tree.
#import <Cocoa/Cocoa.h>
