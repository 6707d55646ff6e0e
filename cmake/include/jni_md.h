/* jni_md.h - the machine-dependent part of jni.h for Windows targets: how
   exported and imported JNI functions are declared and called, and the integer
   types whose width differs between platforms. Found beside the JDK's jni.h. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* long is 32 bits on Windows, in 32-bit and 64-bit programs alike. */
typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
