// The application shell; the screens mount here.
export default function App() {
  return (
    <main className="flex h-screen items-center justify-center">
      <h1 className="font-display text-2xl tracking-widest text-accent">Vexmoor Launcher</h1>
    </main>
  );
}
