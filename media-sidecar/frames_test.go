package main

import (
	"bytes"
	"errors"
	"io"
	"strings"
	"testing"
	"time"
)

func TestReadCaptureFrame(t *testing.T) {
	cases := []struct {
		name  string
		input []byte
		want  captureFrame
		err   string // "" = success; "EOF" = a clean end
	}{
		{"no level", []byte{0, 0, 0, 3, 0xf8, 1, 2}, captureFrame{Packet: []byte{0xf8, 1, 2}}, ""},
		{"with level", []byte{0x80 | 42, 0, 0, 1, 0xf8}, captureFrame{Packet: []byte{0xf8}, Level: 42, HasLevel: true}, ""},
		{"silence level", []byte{0xff, 0, 0, 1, 0xf8}, captureFrame{Packet: []byte{0xf8}, Level: 127, HasLevel: true}, ""},
		{"largest frame", append([]byte{0, 0, 0xff, 0xff}, make([]byte, 65535)...), captureFrame{Packet: make([]byte, 65535)}, ""},
		{"clean end between frames", nil, captureFrame{}, "EOF"},
		{"empty frame", []byte{0, 0, 0, 0}, captureFrame{}, "frame of 0 bytes"},
		{"oversize frame", []byte{0, 1, 0, 0}, captureFrame{}, "frame of 65536 bytes"},
		{"level flag with a huge length", []byte{0x80, 0xff, 0xff, 0xff}, captureFrame{}, "frame of 16777215 bytes"},
		{"unknown header byte", []byte{0x01, 0, 0, 1, 0xf8}, captureFrame{}, "starts with 0x01"},
		{"cut inside the header", []byte{0, 0}, captureFrame{}, "inside a frame header"},
		{"cut inside the packet", []byte{0, 0, 0, 4, 1, 2}, captureFrame{}, "inside a 4-byte frame"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			got, err := readCaptureFrame(bytes.NewReader(c.input), nil)
			switch {
			case c.err == "EOF":
				if !errors.Is(err, io.EOF) {
					t.Fatalf("err %v, want io.EOF", err)
				}
			case c.err != "":
				if !errors.Is(err, errBrokenStream) || !strings.Contains(err.Error(), c.err) {
					t.Fatalf("err %v, want a broken stream naming %q", err, c.err)
				}
			case err != nil:
				t.Fatal(err)
			case !bytes.Equal(got.Packet, c.want.Packet) || got.Level != c.want.Level || got.HasLevel != c.want.HasLevel:
				t.Fatalf("got %+v, want %+v", got, c.want)
			}
		})
	}
}

// Frames follow each other with no resynchronisation: reading two in a row must leave the reader at
// the third, and reusing the buffer must not corrupt a frame read into it.
func TestReadCaptureFrameSequence(t *testing.T) {
	stream := []byte{0, 0, 0, 2, 'a', 'b', 0x80, 0, 0, 3, 'c', 'd', 'e', 0, 0, 0, 1, 'f'}
	r := bytes.NewReader(stream)
	buf := make([]byte, 0, 2)
	var got []string
	for {
		f, err := readCaptureFrame(r, buf)
		if errors.Is(err, io.EOF) {
			break
		}
		if err != nil {
			t.Fatal(err)
		}
		got = append(got, string(f.Packet))
		buf = f.Packet[:0]
	}
	if strings.Join(got, ",") != "ab,cde,f" {
		t.Fatalf("frames %q", got)
	}
}

func TestAppendPlaybackFrame(t *testing.T) {
	frame, err := appendPlaybackFrame(nil, "102", []byte{0xf8, 0xff})
	if err != nil {
		t.Fatal(err)
	}
	if want := []byte{0, 0, 0, 6, 3, '1', '0', '2', 0xf8, 0xff}; !bytes.Equal(frame, want) {
		t.Fatalf("frame % x, want % x", frame, want)
	}
	cases := []struct {
		name     string
		identity string
		packet   int
		err      string
	}{
		{"identity of 255 bytes", strings.Repeat("é", 127) + "x", 10, ""},
		{"identity of 256 bytes", strings.Repeat("é", 128), 10, "longer than 255"},
		{"largest packet", "1", maxFrame - 2, ""},
		{"packet one byte too large", "1", maxFrame - 1, "too large"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			frame, err := appendPlaybackFrame([]byte("keep"), c.identity, make([]byte, c.packet))
			if c.err != "" {
				if err == nil || !strings.Contains(err.Error(), c.err) || string(frame) != "keep" {
					t.Fatalf("err %v, frame %d bytes; want %q and dst untouched", err, len(frame), c.err)
				}
				return
			}
			if err != nil {
				t.Fatal(err)
			}
			if len(frame) != 4+4+1+len(c.identity)+c.packet {
				t.Fatalf("frame of %d bytes", len(frame))
			}
		})
	}
}

func TestOpusDuration(t *testing.T) {
	ms := time.Millisecond
	cases := []struct {
		name   string
		packet []byte
		want   time.Duration
		err    bool
	}{
		{"SILK 10 ms", []byte{0 << 3}, 10 * ms, false},
		{"SILK 60 ms", []byte{3 << 3}, 60 * ms, false},
		{"hybrid 20 ms (opusenc's voice default)", []byte{15 << 3}, 20 * ms, false},
		{"CELT 2.5 ms", []byte{16 << 3}, 2500 * time.Microsecond, false},
		{"CELT 20 ms", []byte{31 << 3}, 20 * ms, false},
		{"two frames, code 1", []byte{31<<3 | 1}, 40 * ms, false},
		{"two frames, code 2", []byte{15<<3 | 2}, 40 * ms, false},
		{"code 3 with six frames", []byte{31<<3 | 3, 6}, 120 * ms, false},
		{"code 3 past 120 ms", []byte{31<<3 | 3, 7}, 0, true},
		{"code 3 with no frames", []byte{31<<3 | 3, 0}, 0, true},
		{"code 3 without its count", []byte{31<<3 | 3}, 0, true},
		{"empty", nil, 0, true},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			got, err := opusDuration(c.packet)
			if (err != nil) != c.err || got != c.want {
				t.Fatalf("got %v, %v; want %v (error %v)", got, err, c.want, c.err)
			}
		})
	}
}
