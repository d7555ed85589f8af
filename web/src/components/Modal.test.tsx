import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { Modal } from "./Modal";

describe("Modal", () => {
  it("Escape, the backdrop and Close call onClose; a click inside the panel does not", () => {
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="Hello">
        <p>inside</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText("inside"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(screen.getByTestId("modal-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("a locked dialog cannot be closed", () => {
    const onClose = vi.fn();
    render(<Modal open locked onClose={onClose} title="Required" />);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(screen.getByTestId("modal-backdrop"));
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows nothing when closed", () => {
    render(<Modal open={false} onClose={() => {}} title="x" />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("Button", () => {
  it("is disabled with a spinner while loading", () => {
    render(<Button loading>Save</Button>);
    const b = screen.getByRole("button", { name: "Save" });
    expect(b).toBeDisabled();
    expect(b.querySelector(".animate-spin")).not.toBeNull();
  });
});
