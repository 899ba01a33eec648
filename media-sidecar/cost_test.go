package main

import (
	"os"
	"strconv"
	"strings"
	"testing"
	"time"
)

// TestCallCost measures what one sidecar costs in a two-person call: CPU (% of one core) and resident
// memory of each, over QELT_MEDIA_BENCH_SECONDS seconds after a settling second. It is a measurement,
// not a check: run it by hand, on the built binary, with
//
//	QELT_MEDIA_SIDECAR=../build/tools/qelt-media/qelt-media QELT_MEDIA_BENCH_SECONDS=10 go test -run TestCallCost -v .
func TestCallCost(t *testing.T) {
	seconds, _ := strconv.Atoi(os.Getenv("QELT_MEDIA_BENCH_SECONDS"))
	if seconds <= 0 {
		t.Skip("a measurement: set QELT_MEDIA_BENCH_SECONDS to run it")
	}
	lk := startLiveKit(t)
	frames := fixtureFrames(t)
	sent := fixtureSet(frames)
	var children []*child
	for _, who := range []struct{ identity, name string }{{"101", "ann"}, {"102", "bob"}} {
		c := startChild(t, who.name, true)
		c.talk(frames)
		c.join(lk, "cost", who.identity, who.name, false)
		c.waitEvent("joined", 20*time.Second, isEvent("joined"))
		children = append(children, c)
	}
	children[0].waitFor("bob's audio", 20*time.Second, func() bool { return children[0].countAudio("102", sent) > 50 })
	time.Sleep(time.Second)

	before := make([]int64, len(children))
	for i, c := range children {
		before[i] = cpuTicks(t, c.cmd.Process.Pid)
	}
	start := time.Now()
	time.Sleep(time.Duration(seconds) * time.Second)
	elapsed := time.Since(start).Seconds()
	for i, c := range children {
		used := float64(cpuTicks(t, c.cmd.Process.Pid)-before[i]) / 100 // USER_HZ is 100 on Linux
		c.mu.Lock()
		heard := 0
		for _, packets := range c.received {
			heard += len(packets)
		}
		c.mu.Unlock()
		t.Logf("%s: cpu %.1f %% of one core, rss %.1f MiB, %d packets heard in all",
			c.name, 100*used/elapsed, float64(rssKiB(t, c.cmd.Process.Pid))/1024, heard)
	}
}

func cpuTicks(t *testing.T, pid int) int64 {
	data, err := os.ReadFile("/proc/" + strconv.Itoa(pid) + "/stat")
	if err != nil {
		t.Fatal(err)
	}
	fields := strings.Fields(string(data[strings.LastIndexByte(string(data), ')')+1:]))
	user, _ := strconv.ParseInt(fields[11], 10, 64)
	system, _ := strconv.ParseInt(fields[12], 10, 64)
	return user + system
}

func rssKiB(t *testing.T, pid int) int64 {
	data, err := os.ReadFile("/proc/" + strconv.Itoa(pid) + "/status")
	if err != nil {
		t.Fatal(err)
	}
	for _, line := range strings.Split(string(data), "\n") {
		if rest, ok := strings.CutPrefix(line, "VmRSS:"); ok {
			n, _ := strconv.ParseInt(strings.Fields(rest)[0], 10, 64)
			return n
		}
	}
	return 0
}
