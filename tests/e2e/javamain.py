"""javamain.py - whole-process runs of what the launcher does as the java program
does it, each behind its setting: the exit status of a finished run (status=java).
"""

from case import Case

EXCEPTION = 'Exception in thread "main" java.lang.RuntimeException: thrown by the test VM\n'
REG = {"1.2": "jre13-testvm.reg", "1.1": "jre11-testvm.reg"}

CASES = [
    # status=java: a main that returns ends with 0, one that throws with 1, on
    # either generation; without it every run ends with 1.
    *[Case(f"status=java after main returned ({generation})", reg=reg, settings=["status=java"], status=0,
           log=["CallStaticVoidMethod main args=0", "ExceptionOccurred 0", "DestroyJavaVM", "Unload"])
      for generation, reg in REG.items()],
    *[Case(f"status=java after main threw ({generation})", reg=reg, settings=["status=java"], status=1,
           env={"TESTVM_MAIN_THROWS": "1"}, stderr=EXCEPTION,
           log=["ExceptionOccurred 1", "ExceptionDescribe", "DestroyJavaVM", "Unload"])
      for generation, reg in REG.items()],
    Case("status off after main returned", reg=REG["1.2"], status=1, log=["ExceptionOccurred 0", "DestroyJavaVM"]),
    # A failure before main keeps its own status.
    Case("status=java when the class is missing", reg=REG["1.2"], settings=["status=java"],
         env={"TESTVM_CLASSES": "other/Main"}, boxes=["Class not found: com.zentrel.gui.ZentrelGUI"]),
    # The real VM: System.exit's status stands, and a returning main ends with 0.
    Case("OpenJDK with status=java", reg="openjdk.reg", lib="libjvm", vars={"VERSION": "1.8"}, jar=True,
         settings=["status=java"], status=0, stdout_has=["args=0\n"], targets=("host",)),
]
